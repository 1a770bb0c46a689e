// Asio's TLS functions that are not templates, compiled once (see
// boost_net.cpp).
#include <utility>
// utility before Asio: Boost 1.74's awaitable.hpp misses it.
#include <boost/asio/ssl/impl/src.hpp>
