/*
 * Builds the lens defaults that plain member initializers do not give. The generic command made
 * here is also the initializer of LensesConfig::generic, while the Favorites folder comes only
 * with default_lenses_config().
 */
#include "streaming/config/lenses_config.hpp"

namespace qivo::lens {

LensGenericCommand default_lens_generic_command() {
    LensGenericCommand generic;
    generic.price = 1;
    generic.duration_ms = 60000;
    return generic;
}

LensHelp default_lens_help() { return LensHelp{}; }

LensFolder default_favorites_folder() {
    return LensFolder{.id = std::string(kFavoritesFolderId), .name = "Favorites", .lens_ids = {}, .builtin = true};
}

LensCommand default_face_lens_command() {
    LensCommand face;
    face.id = std::string(kFaceCommandId);
    face.enabled = true;
    face.trigger = "face";
    face.price = 1;
    face.cooldown_seconds = 5;
    face.user_cooldown_seconds = 15;
    face.duration_ms = 60000;
    face.builtin = true;
    return face;
}

// The face command is left out of this value; `commands` stays empty and `face_seeded` false,
// which is the state seed_lenses_config() fills.
LensesConfig default_lenses_config() {
    LensesConfig config;
    config.folders.push_back(default_favorites_folder());
    return config;
}

}  // namespace qivo::lens
