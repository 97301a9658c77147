// CFileFind (file layer).
#pragma once
