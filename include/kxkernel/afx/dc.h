// CDC and its text extent (system utilities).
#pragma once
