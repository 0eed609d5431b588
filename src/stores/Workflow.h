#pragma once

// Workflow: a named block of commands, one per line, with a description.
// Typing its name as the first word of a line runs `commands` instead.

#include <QString>

namespace vazu {

struct Workflow {
    QString name;
    QString commands;
    QString description;

    friend bool operator==(const Workflow &a, const Workflow &b)
    {
        return a.name == b.name && a.commands == b.commands && a.description == b.description;
    }
};

} // namespace vazu
