#pragma once
// The program itself started by a test, as a user starts it: in a fresh
// home with a runtime folder of its own, its output gathered, its windows
// found on the test process's own display, and its end checked for sanitizer reports.
//
// Thread use: the test's thread.
#include <QByteArray>
#include <QMap>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

namespace programtest {

// What a tool printed on its standard output, or nothing after 10 s.
QString runTool(const QString& tool, const QStringList& args);

// Titles of the windows of one running program ("tessarin" is its window
// class; other tests' programs may share the display), each with its window
// id, from the top of the stack down.
QStringList programWindowTitles(const QString& xwininfo, qint64 pid, QMap<QString, QString>* ids = nullptr);

// The program's environment in a fresh home, with a runtime folder of its
// own so that the one-instance check sees no other test's program, and its
// LAN search probing probe on loopback.
QProcessEnvironment freshHomeEnvironment(const QString& home, const QString& probe = "127.0.0.1:9");

// Starts the program with its output gathered; false when it did not start.
bool startProgram(QProcess& app, const QProcessEnvironment& env);

// Ends the program and returns what it printed.
QString stopProgram(QProcess& app);

// What a sanitizer prints when it reports.
const QRegularExpression& sanitizerReport();

QString programPath();

// Leaves in a fresh home the device list an earlier run would have: one
// device at 127.0.0.1:port logging in as admin, its channels in live view
// when live is set. False when the file cannot be written.
bool writeDeviceList(const QString& home, const QString& name, const QString& port, int channels, bool live);

}  // namespace programtest
