// Placeholders for the parts of the window that are not written yet (see
// hooks.h).  They leave the state and the controls alone.
#include "window/hooks.h"

namespace tb::window::placeholder {

void action(Editor&) {}

}  // namespace tb::window::placeholder
