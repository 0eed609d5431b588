#include "StoreTestSupport.h"
#include "platform/SupportFolder.h"
#include "stores/AliasStore.h"
#include "stores/CommandHistory.h"
#include "stores/PathStore.h"
#include "stores/WorkflowStore.h"

#include <QFileInfo>
#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace vazu;

TEST(SharedStoresTest, LiveInTheSupportFolderAndFlushTogether)
{
    const QString folder = qEnvironmentVariable("XDG_DATA_HOME") + "/Zendarlowe-Vazu";
    EXPECT_EQ(AliasStore::shared().fileURL(), folder + "/aliases.yml");
    EXPECT_EQ(CommandHistory::shared().fileURL(), folder + "/history.yml");
    EXPECT_EQ(WorkflowStore::shared().fileURL(), folder + "/workflows.yml");
    EXPECT_EQ(PathStore::shared().fileURL(), folder + "/paths.yml");
    EXPECT_EQ(&AliasStore::shared(), &AliasStore::shared());

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(folder).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    CommandHistory::shared().recordCommand("echo shared");
    PathStore::shared().addPath("/opt/shared");
    YamlStore::flushAll();
    EXPECT_NE(test::fileText(folder + "/history.yml").find("echo shared"), std::string::npos);
    EXPECT_NE(test::fileText(folder + "/paths.yml").find("/opt/shared"), std::string::npos);
    EXPECT_NE(test::fileText(folder + "/aliases.yml").find("- name: gs"), std::string::npos);
    ::stat(QFile::encodeName(folder + "/aliases.yml").constData(), &info);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}
