// GetTextExtentPoint32W and SIZE (system utilities).
#pragma once
