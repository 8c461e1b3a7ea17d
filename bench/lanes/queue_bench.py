# The peer: Python's queue.Queue between two threads, the same two
# measurements as lanes_bench (best of RUNS runs).
#   python3 queue_bench.py MESSAGES ROUND_TRIPS RUNS
import queue
import sys
import threading
import time


def run(*targets):
    threads = [threading.Thread(target=t) for t in targets]
    t0 = time.perf_counter()
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - t0


def throughput(n):
    q = queue.Queue()

    def producer():
        for i in range(n):
            q.put(i)

    def consumer():
        for _ in range(n):
            q.get()

    return run(consumer, producer)


def ping_pong(n):
    ping, pong = queue.Queue(), queue.Queue()

    def a():
        for i in range(n):
            ping.put(i)
            pong.get()

    def b():
        for _ in range(n):
            pong.put(ping.get())

    return run(a, b)


messages, trips, runs = (int(v) for v in sys.argv[1:4])
print("queue.throughput %.0f" % (messages / min(throughput(messages) for _ in range(runs))))
print("queue.roundtrip %.2f" % (1e6 * min(ping_pong(trips) for _ in range(runs)) / trips))
