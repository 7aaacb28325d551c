// Placeholders for the parts of the window that are not written yet (see
// hooks.h).  They leave the state and the controls alone.
#include "window/hooks.h"

namespace tb::window::placeholder {

void action(Editor&) {}
void start_scan(Editor&, const std::optional<std::filesystem::path>&) {}
void item_action(Editor&, int) {}

}  // namespace tb::window::placeholder
