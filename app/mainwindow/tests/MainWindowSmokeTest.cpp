// The window classes link and come up on the test display.
#include <gtest/gtest.h>

#include "DeviceListController.h"
#include "PreviewViewController.h"

TEST(MainWindowSmoke, PagesAndListComeUp) {
  PreviewViewController page;
  DeviceListController list(&page);
  page.show();
  EXPECT_TRUE(list.selectedItem().isNull());
  EXPECT_TRUE(DeviceListItem::forDevice(nullptr).isNull());
}
