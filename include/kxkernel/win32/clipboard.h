// Clipboard and global memory (system utilities).
#pragma once
