// A hidden hook for automated checks of the installed program. With KX_QUARVEL_SELFTEST set,
// message boxes are written to stdout and answered instead of shown, and a normal start reports
// the window and the drawing list on stdout and ends; with the value "hover" it also points at
// the first part it finds in a drawing and reports the part's row ("link": then copies the
// part's link through the row's menu and reports it as "copied="); with "pages" it searches and
// prints the drawing shown to the PDF file KX_QUARVEL_SELFTEST_PDF names, as a user would.
#pragma once

#include <QElapsedTimer>

class frmMain;

namespace quarvel {

bool SelfTestRequested();
// Puts the answering message boxes in place.
void InstallSelfTestDialogs();
// Reports on `window` once the event loop runs, then quits.
void ScheduleSelfTestReport(frmMain *window, const QElapsedTimer &sinceStart, qint64 treeMs);

} // namespace quarvel
