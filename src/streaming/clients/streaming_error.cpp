/*
 * Words a failure for the user; only a missing setting has its text completed here.
 */
#include "streaming/clients/streaming_error.hpp"

namespace qivo::streaming::commands {

std::string streaming_error_message(const StreamingError& error) {
    if (error.kind == StreamingError::Kind::NotConfigured) return error.text + " not configured";
    return error.text;
}

}  // namespace qivo::streaming::commands
