// CTime (file layer).
#pragma once
