#include "stores/WorkflowStore.h"

#include "stores/TextMatching.h"
#include "stores/YamlCoder.h"
#include "stores/YamlRecordFields.h"

namespace vazu {

using platform::Result;

namespace {

YamlStore::Options fileOptions(const QString &folder)
{
    YamlStore::Options options;
    options.fileName = QStringLiteral("workflows.yml");
    options.queueLabel = QStringLiteral("com.zendarlowe.workflows");
    options.header = QStringLiteral("# Zendarlowe workflows\n"
                                    "#\n"
                                    "# 格式:\n"
                                    "#   workflows:\n"
                                    "#     - name: deploy\n"
                                    "#       description: Deploy to production\n"
                                    "#       commands: |\n"
                                    "#         git pull\n"
                                    "#         npm run build\n"
                                    "#\n"
                                    "# 修改后立即生效。\n");
    options.loadFailedPrefix = QStringLiteral("⚠️ 加载 Workflow 失败: ");
    options.saveFailedPrefix = QStringLiteral("⚠️ 保存 Workflow 失败: ");
    options.folder = folder;
    return options;
}

constexpr auto workflowFields = yamlRecordFields<Workflow>(
    u"workflows",
    {{u"name", &Workflow::name}, {u"commands", &Workflow::commands}, {u"description", &Workflow::description}});

Result<QList<Workflow>> decodeWorkflows(const YamlNode &root)
{
    return workflowFields.decodeList(root);
}

Result<QByteArray> encodeWorkflows(const QList<Workflow> &list)
{
    return YamlCoder::encode(workflowFields.encodeList(list));
}

} // namespace

WorkflowStore &WorkflowStore::shared()
{
    static WorkflowStore store;
    return store;
}

WorkflowStore::WorkflowStore(const QString &folder) : file_(fileOptions(folder), {decodeWorkflows, encodeWorkflows})
{
    file_.load(workflows_, mutex_);
}

QList<Workflow> WorkflowStore::workflows() const
{
    std::lock_guard lock(mutex_);
    return workflows_;
}

void WorkflowStore::setWorkflows(const QList<Workflow> &workflows)
{
    std::lock_guard lock(mutex_);
    workflows_ = workflows;
}

void WorkflowStore::flush()
{
    file_.flush();
}

void WorkflowStore::save()
{
    file_.save(workflows_, mutex_);
}

QList<Workflow> WorkflowStore::workflowsWithPrefix(const QString &prefix) const
{
    if (prefix.isEmpty())
        return {};
    QList<Workflow> matches;
    for (const Workflow &workflow : workflows()) {
        if (hasCharacterPrefix(workflow.name, prefix))
            matches.append(workflow);
    }
    return matches;
}

std::optional<Workflow> WorkflowStore::workflowNamed(const QString &name) const
{
    std::lock_guard lock(mutex_);
    for (const Workflow &workflow : workflows_) {
        if (workflow.name == name)
            return workflow;
    }
    return std::nullopt;
}

QString WorkflowStore::expandWorkflow(const QString &line) const
{
    const qsizetype space = line.indexOf(u' ');
    const QString head = space < 0 ? line : line.left(space);
    if (head.isEmpty())
        return line;
    const auto workflow = workflowNamed(head);
    return workflow ? workflow->commands : line;
}

void WorkflowStore::upsertWorkflow(const Workflow &workflow)
{
    {
        std::lock_guard lock(mutex_);
        bool replaced = false;
        for (Workflow &saved : workflows_) {
            if (saved.name == workflow.name) {
                saved = workflow;
                replaced = true;
                break;
            }
        }
        if (!replaced)
            workflows_.append(workflow);
    }
    save();
}

} // namespace vazu
