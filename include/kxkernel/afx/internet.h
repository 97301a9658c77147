// CInternetSession, CHttpConnection, CHttpFile, AfxParseURL (simple HTTP client).
#pragma once
