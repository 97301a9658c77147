// KXERROR: the error log (file layer).
#pragma once
