// The readers and writers of the streaming configuration's records
// declared in trigger_rule.hpp and chat_commands.hpp, compiled once.
#include "streaming/config/trigger_rule.hpp"
#include "streaming/config/chat_commands.hpp"

template struct qivo::RecordCodec<qivo::streaming::config::TriggerRule>;
template struct qivo::RecordCodec<qivo::streaming::config::PlatformOutputs>;
template struct qivo::RecordCodec<qivo::streaming::config::CommandsConfig>;
