// INI values, clipboard text, text extent, OS version, process check (system utilities).
#pragma once
