#include "sol/error.h"

namespace tb::sol {

namespace {

std::string compose(ErrorKind kind, std::string_view detail) {
  const std::string_view text = error_text(kind);
  const std::size_t at = text.find("{}");
  if (at == std::string_view::npos) return std::string(text);
  std::string message;
  message.reserve(text.size() + detail.size());
  message.append(text.substr(0, at));
  message.append(detail);
  message.append(text.substr(at + 2));
  return message;
}

}  // namespace

SolError::SolError(ErrorKind error_kind, std::string error_detail)
    : kind(error_kind), detail(std::move(error_detail)), message(compose(kind, detail)) {}

SolError SolError::at(ErrorKind kind, std::uint64_t position, std::string detail) {
  // The message as any reading error writes it, then the kind's parts.
  SolError error = at(std::string_view(compose(kind, detail)), position);
  error.kind = kind;
  error.position = position;
  error.detail = std::move(detail);
  return error;
}

}  // namespace tb::sol
