#pragma once

#include <QUrl>

namespace feedwell::mailstore::oauth {

// Opens `url` in the user's web browser: through the desktop's handler (QDesktopServices) where
// the window system offers one, else through xdg-open, which runs $BROWSER where no desktop is
// known. Answers false when neither could be started; the caller then shows the address.
bool OpenInSystemBrowser(const QUrl& url);

}  // namespace feedwell::mailstore::oauth
