#pragma once
// The projects view keeps its choices (list or tree, opened nodes, chosen versions, edits, units) for the
// whole run; this puts them back as at start-up. For tests, which draw the view from a clean state.
void prj_view_forget_state();
