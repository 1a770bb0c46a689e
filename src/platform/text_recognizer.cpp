/*
 * Gets the recognizer from the state registry, passing a factory that makes the Tesseract one when
 * needed.
 */
#include "platform/text_recognizer.hpp"

#include "core/state_registry.hpp"
#include "platform/linux/tesseract_recognizer.hpp"

namespace qivo::platform {

std::shared_ptr<TextRecognizer> text_recognizer(StateRegistry& states) {
    return states.get_or_put<TextRecognizer>([] { return std::make_shared<TesseractRecognizer>(); });
}

}  // namespace qivo::platform
