// What the inspector page's panels say, as the JSON record the page's script
// puts into the DOM as it stands. The words are the model's (explain/texts.hpp),
// the same the desktop inspector draws; this file only lays them out as JSON.
#pragma once

#include <nlohmann/json.hpp>

#include "explain/controller.hpp"
#include "explain/explain.hpp"
#include "explain/texts.hpp"

namespace inspect_web {

// What the page needs to know once: the command table (ids, labels, keys,
// descriptions), the pictures' sizes, the kinds and the tour's length.
nlohmann::json model_json();

// One operation's details: {title, line, where, latches?, source?, destination?}.
nlohmann::json details_json(const explain::Details& details);

// Everything the panels say at this stop.
nlohmann::json texts_json(const explain::Texts& texts);

} // namespace inspect_web
