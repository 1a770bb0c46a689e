// Asio's functions that are not templates, compiled once (the build defines
// BOOST_ASIO_SEPARATE_COMPILATION for every file); the TLS part and Beast's
// are in boost_net_ssl.cpp and boost_net_beast.cpp.
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/impl/src.hpp>
