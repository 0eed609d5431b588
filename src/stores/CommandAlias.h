#pragma once

// CommandAlias: a word that stands for a longer command ("gs" -> "git status").

#include <QString>

namespace vazu {

struct CommandAlias {
    QString name;
    QString expansion;

    friend bool operator==(const CommandAlias &a, const CommandAlias &b)
    {
        return a.name == b.name && a.expansion == b.expansion;
    }
};

} // namespace vazu
