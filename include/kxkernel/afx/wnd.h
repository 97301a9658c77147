// CWnd, CDialog, MSG and the window model (runtime services).
#pragma once
