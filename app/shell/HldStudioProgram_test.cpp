/*
 * Starts the built studio and a close helper as child processes and judges them by exit code,
 * standard output and standard error. RunProgram does the starting and waiting for each test. The
 * first test strips the display variables from the child's environment, the others take theirs
 * from Offscreen, so no window reaches a real screen.
 */
#include "app/shell/HldStudioProgram.h"

#include <gtest/gtest.h>

#include <QProcess>
#include <QProcessEnvironment>

#include "app/shell/tests/support/ShellFixture.h"

namespace {

using StudioProgramTest = ShellFixture;

struct TRun {
  // Stays -1 when the program did not start or did not end in time, which matches none of the
  // codes 0, 1 and 2 the tests expect.
  int Code = -1;
  QString Out, Err;
};

TRun RunProgram(const QString& Program, const QStringList& Arguments, const QProcessEnvironment& Environment) {
  QProcess process;
  process.setProcessEnvironment(Environment);
  process.start(Program, Arguments);
  TRun run;
  // False after 60 seconds and also when the program could not be started. The kill and the second
  // wait see the child gone before process is destroyed.
  if (!process.waitForFinished(60000)) {
    process.kill();
    process.waitForFinished();
    return run;
  }
  // After a crash exitCode() means nothing, so a crash gets its own number, -2.
  run.Code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
  run.Out = QString::fromUtf8(process.readAllStandardOutput());
  run.Err = QString::fromUtf8(process.readAllStandardError());
  return run;
}

TEST_F(StudioProgramTest, WithoutDisplayTellsWhyAndFails) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  // These are the variables HasDisplay looks at; a single one inherited from the desktop would let
  // the program go on to its window.
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) environment.remove(name);
  const TRun run = RunProgram(KDB_HELPER_DIR "/kestreldb-studio", {}, environment);
  EXPECT_EQ(run.Code, 1);
  EXPECT_TRUE(run.Err.startsWith(
      "kestreldb-studio: Keine grafische Anzeige gefunden (DISPLAY ist nicht gesetzt).\n"))
      << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains("QT_QPA_PLATFORM=offscreen")) << run.Err.toStdString();
  EXPECT_TRUE(run.Err.contains("tools/ui-look.sh")) << run.Err.toStdString();
}

QProcessEnvironment Offscreen(const std::string& Scratch) {
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  // Data and settings of the child go below the scratch folder instead of the user's own. The
  // names are appended directly, with no separator put between.
  environment.insert("XDG_DATA_HOME", QString::fromStdString(Scratch + "data"));
  environment.insert("XDG_CONFIG_HOME", QString::fromStdString(Scratch + "config"));
  return environment;
}

TEST_F(StudioProgramTest, ShowsAndEndsOnCloseMessage) {
  const TRun run = RunProgram(KDB_HELPER_DIR "/shell_close_helper", {"ok"}, Offscreen(Scratch()));
  EXPECT_EQ(run.Code, 0) << run.Out.toStdString() << run.Err.toStdString();
  EXPECT_TRUE(run.Out.isEmpty()) << run.Out.toStdString();
}

// A failing close once ended the program with exit code 0, as if all had
// gone well.
TEST_F(StudioProgramTest, FailedCloseShowsTheErrorAndEndsWithFailure) {
  const TRun run = RunProgram(KDB_HELPER_DIR "/shell_close_helper", {"fail"}, Offscreen(Scratch()));
  EXPECT_EQ(run.Code, 1) << run.Err.toStdString();
  EXPECT_EQ(run.Out.toStdString(), "Fehler: Das Projekt klemmt.\n");
}

TEST_F(StudioProgramTest, RefusesAnUnknownOptionWithoutAWindow) {
  // The offscreen platform matters here: without a display the program would end with 1 before it
  // looked at its options.
  for (const char* option : {"--hilfe", "-x"}) {
    const TRun run = RunProgram(KDB_HELPER_DIR "/kestreldb-studio", {option}, Offscreen(Scratch()));
    EXPECT_EQ(run.Code, 2) << option;
    // Qt may warn about its own environment before.
    EXPECT_TRUE(run.Err.endsWith(QString("\nkestreldb-studio: unbekannte Option '") + option +
                                 "'\nAufruf: kestreldb-studio [PROJEKTDATEI [/p | /P]]\n") ||
                run.Err.startsWith(QString("kestreldb-studio: unbekannte Option '") + option + "'"))
        << run.Err.toStdString();
    EXPECT_TRUE(run.Out.isEmpty());
  }
}

}  // namespace
