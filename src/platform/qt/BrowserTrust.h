#pragma once

#include <functional>
#include <string>

class QWebEnginePage;

namespace corvane {

// Lets the page take a server certificate that the engine's own store does not know but that
// chains to the CA file that `caFile` names when the certificate comes (the file the launcher's
// HTTP client trusts) for the page's host, as an operator with a CA of their own needs; every
// other certificate error stays refused, as it is with no CA file.
void trustCaFileInPage(QWebEnginePage& page, std::function<std::string()> caFile);

}  // namespace corvane
