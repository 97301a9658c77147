// Timer queues (runtime services).
#pragma once
