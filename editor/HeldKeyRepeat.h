#pragma once

/** Lets a computer key that is held down play one note until it is let go.

    An X server repeats a held key, and by default each repeat reaches a program as a release
    followed at once by a press. The framework drops such a release only if the press is already
    waiting when it handles the release, and often it is not there yet: the keyboard then hears
    the key let go and pressed anew, and plays its note again, many times a second. The server's
    keyboard extension can instead send the repeats as presses alone ("detectable auto-repeat"),
    which the keyboard ignores while the key is down. A real release is never held back, so a key
    pressed again plays again however quickly it comes.

    Only the X11 window system needs this; elsewhere it does nothing.
*/
namespace HeldKeyRepeat
{
/** Asks for detectable auto-repeat on the framework's connection to the display. The connection
    keeps it for every window of this program; asking again changes nothing. */
void reportRepeatsAsPressesOnly();
} // namespace HeldKeyRepeat
