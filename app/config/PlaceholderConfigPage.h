// A page of the outline whose settings are not built yet: it shows its
// title and refuses every request, so the window's road through it is the
// one every page takes.
//
// Thread use: GUI thread; the status hook from any thread.
#pragma once

#include "RemoteConfigItemViewController.h"

class PlaceholderConfigPage : public RemoteConfigItemViewController {
  Q_OBJECT
 public:
  PlaceholderConfigPage(ConfigureWindowController* window, const QString& title);
  ~PlaceholderConfigPage() override;

  int remoteConfigStatusWithCmd(int, int) override { return 0; }
  void willRemoteReadWithCmd(int, int) override {}
  bool remoteReadWithCmd(int, int) override { return false; }
  void didRemoteReadWithCmd(int, int) override {}
  bool needRemoteWriteWithCmd(int, int) override { return false; }
  void willRemoteWriteWithCmd(int, int) override {}
  bool remoteWriteWithCmd(int, int) override { return false; }
  void didRemoteWriteWithCmd(int, int) override {}
  void setEnableView(bool) override {}

  // How many times the window showed it.
  int appearances() const { return appearances_; }
  void viewDidAppear_10_9() override { ++appearances_; }

 private:
  int appearances_ = 0;
};
