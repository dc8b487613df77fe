#pragma once
// What a key pressed in the viewer does. Any key toggles flashing, except the keys that do
// something else: a modifier on its own (the first half of Ctrl+Z), a combination with Ctrl,
// Alt or Meta (a command's, whether or not the command is enabled just now), and the keys
// that move through the strip. Page Up/Down scroll a picture taller than the view (on their
// release), and move through the strip otherwise.
#include <Qt>

namespace qm {

enum class ViewerKeyUse { Toggle, Nothing, Strip, Scroll };

ViewerKeyUse ViewerKeyUseOf(int key, Qt::KeyboardModifiers modifiers, bool pictureScrolls);

}   // namespace qm
