// CDialog_Common (runtime services).
#pragma once
