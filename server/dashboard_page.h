// The dashboard's HTML pages, in Russian and self-contained: inline style
// and script, no request to any other host, no web fonts. Nothing from a
// request is ever written into them.
#pragma once

#include <memory>
#include <string>

#include "server/dashboard_state.h"

namespace tb::server {

// GET /status: figures, progress bar, chart, leaderboard, the tiles that
// need a person and the galleries, filled and refreshed every 30 s by the
// page's script from the API; with
// appLink, a link to the browser workbench under its heading.
std::shared_ptr<const std::string> StatusPage(bool appLink = false);

// GET /tile/T: both pictures large and the best record decoded.
std::string TilePage(const TileBest& tile);

// A short page for 404 and 405.
std::string ErrorPage(int status);

}  // namespace tb::server
