#pragma once

// Character-wise text tests shared by the stores' lookups.
//
// hasCharacterPrefix("git status", "gi") is true; a prefix that ends inside a
// user-perceived character ("e" against "e\u0301...") does not count.
// isSubsequence("gst", "git status") is true: the query's characters appear
// in order, not necessarily next to each other. Characters are compared as
// user-perceived characters after canonical composition (NFC), so "é" typed
// precomposed matches a decomposed one. Neither folds case: callers
// lowercase first where they ignore it.

#include <QString>

namespace vazu {

bool hasCharacterPrefix(const QString &text, const QString &prefix);
bool isSubsequence(const QString &query, const QString &text);

} // namespace vazu
