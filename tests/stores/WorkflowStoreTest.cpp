#include "stores/WorkflowStore.h"
#include "StoreTestSupport.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using vazu::Workflow;
using vazu::WorkflowStore;
using vazu::test::fileText;
using vazu::test::fixture;
using vazu::test::putFile;

namespace {
const Workflow deploy{"deploy", "git pull\nnpm run build", "Deploy to production"};
}

TEST(WorkflowStoreTest, NoFileMeansNoWorkflowsAndNothingWritten)
{
    QTemporaryDir dir;
    WorkflowStore store(dir.path());
    store.flush();
    EXPECT_TRUE(store.workflows().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(store.fileURL()));
}

TEST(WorkflowStoreTest, ExpandsTheWorkflowNamedByTheFirstWord)
{
    QTemporaryDir dir;
    WorkflowStore store(dir.path());
    store.upsertWorkflow(deploy);
    const struct {
        const char *line;
        const char *expanded;
    } cases[] = {
        {"deploy", "git pull\nnpm run build"},
        {"deploy now", "git pull\nnpm run build"},
        {"Deploy", "Deploy"},
        {" deploy", " deploy"},
        {"deployment", "deployment"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(store.expandWorkflow(c.line).toStdString(), c.expanded) << c.line;
    EXPECT_EQ(store.workflowsWithPrefix("dep"), QList<Workflow>{deploy});
    EXPECT_TRUE(store.workflowsWithPrefix("").isEmpty());
    EXPECT_FALSE(store.workflowNamed("dep").has_value());
}

TEST(WorkflowStoreTest, UpsertReplacesByNameOrAppends)
{
    QTemporaryDir dir;
    WorkflowStore store(dir.path());
    store.upsertWorkflow(deploy);
    store.upsertWorkflow({"test", "make test", "Run the tests"});
    store.upsertWorkflow({"deploy", "git pull", "New description"});
    ASSERT_EQ(store.workflows().size(), 2);
    EXPECT_EQ(store.workflows().front(), (Workflow{"deploy", "git pull", "New description"}));
    EXPECT_EQ(store.workflows().back().name, "test");
}

TEST(WorkflowStoreTest, TheFileMatchesItsLayoutAndReadsBack)
{
    QTemporaryDir dir;
    const QList<Workflow> list{deploy, {"on", "echo \"on\"", ""}};
    {
        WorkflowStore store(dir.path());
        store.setWorkflows(list);
        store.save();
        store.flush();
        EXPECT_EQ(fileText(store.fileURL()), fixture("workflows.yml").toStdString());
    }
    WorkflowStore reloaded(dir.path());
    EXPECT_EQ(reloaded.workflows(), list);
}

TEST(WorkflowStoreTest, ALiteralBlockIsReadAndAMissingDescriptionFailsTheLoad)
{
    QTemporaryDir dir;
    putFile(dir.filePath("workflows.yml"),
            "workflows:\n  - name: deploy\n    description: Deploy\n    commands: |\n      git pull\n      npm "
            "run build\n");
    {
        WorkflowStore store(dir.path());
        ASSERT_EQ(store.workflows().size(), 1);
        EXPECT_EQ(store.workflows().front().commands, "git pull\nnpm run build\n");
    }
    putFile(dir.filePath("workflows.yml"), "workflows:\n- name: deploy\n  commands: ls\n");
    testing::internal::CaptureStdout();
    WorkflowStore store(dir.path());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed.rfind("⚠️ 加载 Workflow 失败: ", 0), 0u) << printed;
    EXPECT_NE(printed.find("description"), std::string::npos) << printed;
    EXPECT_TRUE(store.workflows().isEmpty());
}
