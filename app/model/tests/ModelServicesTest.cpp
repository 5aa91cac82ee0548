// The default services: settings keys, folders, free space.
#include <gtest/gtest.h>

#include <QDate>
#include <QFileInfo>

#include "ModelTestSupport.h"
#include "QXModelServices.h"
#include "Settings.h"

namespace {

using namespace modeltest;

class ModelServices : public ModelFixture {};

TEST_F(ModelServices, DefaultsComeFromTheSettingsAndTheXdgFolders) {
  QXModelServices::install(nullptr);
  QXModelServices& s = QXModelServices::current();
  // Both keys are removed first, so that values left by an earlier run cannot hide the defaults
  // checked below.
  Settings::remove("QalvexRecrodFileFolder");
  Settings::remove("QalvexUsernameForAutoAddKey");
  EXPECT_EQ(s.usernameForAutoAdd(), "admin");
  EXPECT_TRUE(s.recordPath().endsWith("/Tessarin/Record"));
  EXPECT_TRUE(QFileInfo(s.recordPath()).isDir());
  EXPECT_EQ(s.recordFolderPathForToday(), s.recordPath() + "/" + QDate::currentDate().toString("yyyyMMdd"));
  // The same reference is asked again: a changed folder setting has to show without a new install.
  Settings::setValue("QalvexRecrodFileFolder", folder() + "/rec");
  EXPECT_EQ(s.recordPath(), folder() + "/rec");
  // The override points into the fixture's temporary folder, so it must not outlast the test in
  // the settings.
  Settings::remove("QalvexRecrodFileFolder");
  EXPECT_GT(s.getFileSystemFreeSize(folder()), 0u);
  EXPECT_EQ(s.getFileSystemFreeSize(folder() + "/missing"), 0u);
  EXPECT_TRUE(s.tempFilesFolderPath().endsWith("/Tessarin/TEMPFILES"));
}

}  // namespace
