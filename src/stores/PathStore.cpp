#include "stores/PathStore.h"

#include "platform/HomeFolder.h"
#include "stores/YamlCoder.h"

#include <QDir>
#include <QFileInfo>

#include <dirent.h>

namespace vazu {

using platform::Result;

namespace {

YamlStore::Options fileOptions(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = QStringLiteral("paths.yml");
    options.queueLabel = QStringLiteral("com.zendarlowe.paths");
    options.header = QStringLiteral("# Zendarlowe custom paths\n"
                                    "#\n"
                                    "# 用户自定义的可执行文件搜索路径。\n"
                                    "# 输入命令时，如果系统 PATH 找不到，就按顺序在这些目录里查找。\n"
                                    "# 支持 ~ 表示用户主目录。\n"
                                    "#\n"
                                    "# 修改后立即生效，无需重启。\n");
    options.loadFailedPrefix = QStringLiteral("⚠️ 加载路径失败: ");
    options.saveFailedPrefix = QStringLiteral("⚠️ 保存路径失败: ");
    options.folder = folder;
    return options;
}

Result<QStringList> decodePaths(const YamlNode &root)
{
    return YamlCoder::requireStringList(root, QStringLiteral("paths"), {});
}

Result<QByteArray> encodePaths(const QStringList &paths)
{
    YamlNode items = YamlNode::sequence();
    for (const QString &entry : paths)
        items.append(YamlNode::string(entry));
    YamlNode root = YamlNode::mapping();
    root.insert(QStringLiteral("paths"), std::move(items));
    return YamlCoder::encode(root);
}

QString joinPath(const QString &directory, const QString &component)
{
    if (directory.endsWith(u'/'))
        return directory + component;
    return directory + u'/' + component;
}

} // namespace

PathStore &PathStore::shared()
{
    static PathStore store;
    return store;
}

PathStore::PathStore(const QString &folder) : file_(fileOptions(folder), {decodePaths, encodePaths})
{
    load();
}

QStringList PathStore::paths() const
{
    std::lock_guard lock(mutex_);
    return paths_;
}

void PathStore::setPaths(const QStringList &paths)
{
    {
        std::lock_guard lock(mutex_);
        paths_ = paths;
    }
    revision_.fetch_add(1, std::memory_order_release);
}

void PathStore::flush()
{
    file_.flush();
}

QString PathStore::pathSuffix() const
{
    QStringList expanded;
    for (const QString &entry : paths())
        expanded.append(platform::expandTilde(entry));
    return expanded.join(u':');
}

QString PathStore::normalizePath(const QString &path)
{
    return platform::abbreviateWithTilde(platform::expandTilde(path));
}

void PathStore::addPath(const QString &path)
{
    const QString normalized = normalizePath(path);
    if (normalized.isEmpty())
        return;
    {
        std::lock_guard lock(mutex_);
        if (paths_.contains(normalized))
            return;
        QStringList next = paths_;
        next.append(normalized);
        paths_ = next;
    }
    revision_.fetch_add(1, std::memory_order_release);
    save();
}

bool PathStore::isAppBundle(const QString &path)
{
    return QFileInfo(path).isDir() && QFileInfo::exists(joinPath(path, QStringLiteral("Contents/Info.plist")));
}

std::optional<QString> PathStore::findAppCaseInsensitive(const QString &directory, const QString &name)
{
    // The entries in the order the file system gives them.
    const QByteArray native = QFile::encodeName(directory);
    DIR *dir = ::opendir(native.constData());
    if (!dir)
        return std::nullopt;
    const QString target = name.toLower() + QStringLiteral(".app");
    std::optional<QString> found;
    while (const dirent *entry = ::readdir(dir)) {
        const QString entryName = QFile::decodeName(entry->d_name);
        if (entryName == u"." || entryName == u"..")
            continue;
        if (entryName.toLower() != target)
            continue;
        const QString candidate = joinPath(directory, entryName);
        if (QFileInfo(candidate).isDir()) {
            found = candidate;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::optional<QString> PathStore::findAppBundle(const QString &name) const
{
    for (const QString &entry : paths()) {
        const QString directory = platform::expandTilde(entry);
        const QString candidate = joinPath(directory, name + QStringLiteral(".app"));
        if (isAppBundle(candidate))
            return candidate;
        if (auto match = findAppCaseInsensitive(directory, name); match && isAppBundle(*match))
            return match;
    }
    return std::nullopt;
}

void PathStore::load()
{
    // A missing file leaves the list as it is.
    file_.load(paths_, mutex_);
    revision_.fetch_add(1, std::memory_order_release);
}

void PathStore::save()
{
    file_.save(paths_, mutex_);
}

} // namespace vazu
