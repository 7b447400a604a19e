/*
 * The click goes to openWebPage with this button's URL.
 */
#include "look/WebLinkButton.h"

#include "look/DesktopLinks.h"

void WebLinkButton::clicked() { openWebPage(getURL()); }
