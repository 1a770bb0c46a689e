// The readers and writers of the streaming configuration's records
// declared in feature_config.hpp, compiled once.
#include "streaming/config/feature_config.hpp"

// Explicitly instantiates the record codec of nine types, so their member code is generated in
// this object file. Code that sees only an `extern template` declaration of one of these codecs
// links against it here, and would fail to link without its line.
template struct qivo::RecordCodec<qivo::streaming::config::ClipConfig>;
template struct qivo::RecordCodec<qivo::streaming::config::KickClipConfig>;
template struct qivo::RecordCodec<qivo::streaming::config::PredictionConfig>;
template struct qivo::RecordCodec<qivo::streaming::config::PollConfig>;
template struct qivo::RecordCodec<qivo::streaming::config::ScheduledMessage>;
template struct qivo::RecordCodec<qivo::streaming::config::MarkerConfig>;
template struct qivo::RecordCodec<qivo::streaming::config::ChannelConfig>;
template struct qivo::RecordCodec<qivo::streaming::config::DiscordConfig>;
template struct qivo::RecordCodec<qivo::streaming::config::TelegramConfig>;
