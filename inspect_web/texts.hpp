// What the inspector page's panels say, as the JSON record the page's script
// puts into the DOM as it stands. The words are the model's (explain/texts.hpp),
// the same the desktop inspector draws; this file only lays them out as JSON.
#pragma once

#include "explain/controller.hpp"
#include "explain/explain.hpp"
#include "explain/texts.hpp"
#include "inspect_web/json.hpp"
#include "run/stepper.hpp"

namespace inspect_web {

// What the page needs to know once: the command table (ids, labels, keys,
// descriptions), the pictures' sizes, the kinds and the tour's length.
void model_json(Json& json);

// One operation's details: {title, line, where, latches?, source?, destination?}.
void details_json(const explain::Details& details, Json& json);

// What made what: the Source panel's line and instructions, the picked pixel's
// chain, the data path of the operation in view, the list's length and the
// condition, as keys of the object open in json.
void cause_json(const run::Stepper& stepper, const explain::Controller& controller, Json& json);
// The picked source line and where its operations lie in the plot.
void picked_json(const run::Stepper& stepper, const explain::Controller& controller, Json& json);
// Rows [first, first + count) of the operation list, as [[text, this frame, of the picked line], ...].
void rows_json(const run::Stepper& stepper, const explain::Controller& controller, int first, int count, Json& json);
// The effect's files, as [[name, text], ...].
void files_json(Json& json);

// Everything the panels say at this stop, as keys of the object open in json.
void texts_json(const explain::Texts& texts, Json& json);

} // namespace inspect_web
