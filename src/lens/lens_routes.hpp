#pragma once
// The built-in pages of the lens routes (lens_routes itself is declared
// with the hub): served when the front-end build carries no page of its own.
#include <string_view>

namespace qivo::lens {

// The page the frame-source, relay and pop-out windows are parked on.
std::string_view lens_idle_page();
// Stands in for "/lens.html": reports an error status and logs what it gets.
std::string_view lens_fallback_page();
// Stands in for "/lens-view.html": shows the relay pictures.
std::string_view lens_view_fallback_page();

}  // namespace qivo::lens
