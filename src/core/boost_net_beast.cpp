// Beast's functions that are not templates, compiled once (the build defines
// BOOST_BEAST_SEPARATE_COMPILATION for every file).
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/beast/src.hpp>
