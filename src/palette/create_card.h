#pragma once

// A new task from the palette: a card at the end of a chosen list, after which the board and
// list are remembered as the last ones used.

#include "host/credential_store.h"
#include "src/core/shell.h"
#include "src/palette/records.h"
#include "support/result.h"

#include <nlohmann/json.hpp>

namespace kestrova {

// The gap between the list's highest position and a new card's.
inline constexpr double CARD_POSITION_STEP = 1000.0;

// The position after the highest one in a cards reply (`items[0].position`, 0 when there is
// no usable number).
double next_card_position(const nlohmann::json& top_card_reply);

// {board, id} of the new card. Worker thread: waits for the requests and the save.
Result<nlohmann::json> palette_create_card(host::CredentialStore& credentials, Shell& shell, const CardDraft& draft);

}  // namespace kestrova
