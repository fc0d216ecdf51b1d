#pragma once

#include <QString>

// Process-wide look of the client: the compiled-in pictures and the style
// sheets several windows share.

// Registers the pictures of ":/KeldoPCLit/image/" (they live in a static
// library) and sets the application font the forms are laid out for. Every
// window calls it; only the first call does anything.
void KLInitResources();

// Scroll bars drawn from the pictures under ":/KeldoPCLit/image/scroll/".
QString KLScrollBarStyle();

// The frameless windows' own background rule.
inline QString KLTransparentFrameStyle()
{
    return QStringLiteral("QFrame{background: transparent; border: 0px solid white;}");
}

// Family the windows ask for; fontconfig resolves it to the CJK font.
QString KLUiFontFamily();
