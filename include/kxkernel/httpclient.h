// CHttpClient: the simple HTTP client.
#pragma once
