// CCallBackFun_Interface and its static DoGZcompress (archives).
#pragma once
