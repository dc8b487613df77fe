/*
 * Sorts a key press by three tests in a fixed order: modifier and lock keys first, then a held
 * Ctrl, Alt or Meta, then the key itself, with toggling left for whatever matches none.
 */
#include "app/ViewerKeys.h"

namespace qm {

ViewerKeyUse ViewerKeyUseOf(int key, Qt::KeyboardModifiers modifiers, bool pictureScrolls)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_ScrollLock:
    case Qt::Key_unknown:
        return ViewerKeyUse::Nothing;
    default:
        break;
    }
    // Shift is not in this mask, so Shift+A still toggles and Shift+Home still goes to the strip.
    if (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) return ViewerKeyUse::Nothing;
    switch (key) {
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Home:
    case Qt::Key_End:
        return ViewerKeyUse::Strip;
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        return pictureScrolls ? ViewerKeyUse::Scroll : ViewerKeyUse::Strip;
    default:
        return ViewerKeyUse::Toggle;
    }
}

}   // namespace qm
