// Feeds arbitrary bytes to the YAML record decoder the stores read their
// files with, then walks whatever it accepted the way the stores do, and
// writes the result back out: nothing may crash, hang or leak, and an
// accepted document must encode.

#include "stores/YamlCoder.h"

#include <cstddef>
#include <cstdint>

using vazu::YamlCoder;
using vazu::YamlNode;

namespace {

void walk(const YamlNode &node, int depth)
{
    if (depth > 80)
        __builtin_trap();
    if (node.isScalar()) {
        (void)YamlCoder::parseInteger(node.text());
        (void)YamlCoder::parseTimestamp(node.text());
        (void)YamlCoder::resolvesAsNonString(node.text());
    }
    for (const YamlNode &item : node.items()) {
        (void)YamlCoder::requireString(item, QStringLiteral("command"), {});
        (void)YamlCoder::requireInteger(item, QStringLiteral("count"), {});
        (void)YamlCoder::requireTimestamp(item, QStringLiteral("lastUsed"), {});
        walk(item, depth + 1);
    }
    for (const auto &member : node.members())
        walk(member.value, depth + 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    auto root = YamlCoder::decode(bytes);
    if (!root)
        return 0;
    walk(*root, 0);
    (void)YamlCoder::requireStringList(*root, QStringLiteral("paths"), {});
    auto text = YamlCoder::encode(*root);
    if (!text)
        __builtin_trap();
    return 0;
}
