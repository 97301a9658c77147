// CKxWinHTTP: the HTTP request engine.
#pragma once
