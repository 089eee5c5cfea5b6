import Kalvex.Model;
import Kalvex.ModelClient;
import Kalvex.ParseException;
import Kalvex.Parser;
import Kalvex.Token;
import java.lang.reflect.InvocationTargetException;
import java.lang.reflect.Method;
import java.lang.reflect.Modifier;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.HashSet;
import java.util.List;
import java.util.Set;
import java.util.concurrent.atomic.AtomicInteger;

/**
 * Drives the native library through the Java runtime: every native method of the editor's classes,
 * the handles in the int fields, the error texts in emsg and the exceptions. Prints each failed
 * check and exits with status 1 when there was one.
 */
public class KalvexTest {
    static int failures = 0;
    static int checks = 0;
    static String group = "";

    static void check(boolean ok, String what) {
        ++checks;
        if (!ok) {
            ++failures;
            System.out.println("FAILED [" + group + "] " + what);
        }
    }

    static void eq(Object got, Object want, String what) {
        check(want == null ? got == null : want.equals(got),
                what + ": got " + got + ", want " + want);
    }

    interface Body {
        void run() throws Exception;
    }

    static void test(String name, Body body) {
        group = name;
        try {
            body.run();
        } catch (Throwable t) {
            ++failures;
            System.out.println("FAILED [" + name + "] threw " + t);
            t.printStackTrace(System.out);
        }
    }

    // A Java exception of the given class and message, thrown by the body.
    static Throwable expectThrow(Class<?> cls, String message, Body body) {
        try {
            body.run();
        } catch (Throwable t) {
            check(t.getClass() == cls,
                    "exception class: got " + t.getClass().getName() + ", want " + cls.getName());
            if (message != null) eq(t.getMessage(), message, "exception message");
            return t;
        }
        check(false, "no exception, want " + cls.getName());
        return null;
    }

    /** Default argument values for a reflective call. */
    static Object defaultFor(Class<?> c) {
        if (c == int.class) return 0;
        if (c == boolean.class) return false;
        if (c == double.class) return 0.0;
        if (c == int[].class) return new int[0];
        if (c == double[].class) return new double[0];
        if (c == String.class) return "";
        return null;
    }

    /** Every native method of the class is bound to a library function. */
    static void everyNativeMethodBinds(Class<?> cls, Object target, int expected) throws Exception {
        int found = 0;
        for (Method m : cls.getDeclaredMethods()) {
            if (!Modifier.isNative(m.getModifiers())) continue;
            ++found;
            Object[] args =
                    Arrays.stream(m.getParameterTypes()).map(KalvexTest::defaultFor).toArray();
            try {
                m.invoke(Modifier.isStatic(m.getModifiers()) ? null : target, args);
            } catch (InvocationTargetException e) {
                check(!(e.getCause() instanceof UnsatisfiedLinkError),
                        "native " + m + " is not bound: " + e.getCause());
            }
        }
        eq(found, expected, "native methods of " + cls.getName());
    }

    /** Linear resampling onto n equal times and a textbook transform: (2/n)|c_k|, k = 0 .. n/2. */
    static double[] spectrum(double[] t, double[] y, int n) {
        int rows = t.length;
        double[] s = new double[n];
        double dt = (t[rows - 1] - t[0]) / (n - 1);
        for (int j = 1; j < n; ++j) {
            double time = t[rows - 1] - (n - 1 - j) * dt;
            int r = 0;
            while (r + 2 < rows && t[r + 1] <= time) ++r;
            s[j] = y[r] + (y[r + 1] - y[r]) * (time - t[r]) / (t[r + 1] - t[r]);
        }
        s[0] = y[0];
        double[] out = new double[n / 2 + 1];
        for (int k = 0; k <= n / 2; ++k) {
            double re = 0, im = 0;
            for (int j = 0; j < n; ++j) {
                double a = 2 * Math.PI * ((long) j * k % n) / n;
                re += s[j] * Math.cos(a);
                im += s[j] * Math.sin(a);
            }
            out[k] = 2.0 / n * Math.hypot(re, im);
        }
        return out;
    }

    public static void main(String[] args) throws Exception {
        test("binding", () -> {
            Model m = new Model();
            everyNativeMethodBinds(Model.class, m, 23);
            everyNativeMethodBinds(Parser.class, null, 3);
            m.free();
        });

        test("no model", () -> {
            Model m = new Model();
            check(m.isusersym(9), "isusersym(9)");
            check(!m.isusersym(8), "isusersym(8)");
            check(!m.isusersym(-1), "isusersym(-1)");
            eq(m.countsym(), -1, "countsym");
            eq(m.getimethod(), -1, "getimethod");
            eq(m.findsym("TIME"), -1, "findsym");
            eq(m.getname(0), null, "getname");
            eq(m.getndim(0), 0, "getndim");
            eq(m.getdimbase(0, 0), 0, "getdimbase");
            eq(m.getdimsize(0, 0), 0, "getdimsize");
            check(!m.isresv(0) && !m.isvar(0) && !m.isparam(0) && !m.isdisplay(0), "flags");
            eq(m.getparam(0), 0.0, "getparam");
            m.setparam(0, 1.0);
            m.setimethod(3);
            eq(m.getimethod(), -1, "getimethod after setimethod without model");
            double[] out = {7, 7};
            check(!m.getdata(8, out), "getdata");
            eq(m.emsg, "model not compiled", "getdata message");
            m.emsg = null;
            check(!m.getdata(8, new int[] {0}, out), "getdata indexed");
            eq(m.emsg, "model not compiled", "getdata indexed message");
            check(out[0] == 7 && out[1] == 7, "out untouched");
            m.emsg = null;
            eq(m.run(new int[] {8}, false, true), 0, "run");
            eq(m.emsg, "model not compiled", "run message");
            m.emsg = null;
            check(!m.calcflow(9, 10, new double[] {1}, new double[] {2}), "calcflow");
            eq(m.emsg, "model not compiled", "calcflow message");
            m.emsg = null;
            eq(m.calcfft(8), null, "calcfft");
            eq(m.emsg, "model not compiled", "calcfft message");
            m.free();
            eq(m.mptr, 0, "mptr after free");
            eq(m.dptr, 0, "dptr after free");
        });

        // Made-up handles in the fields find nothing and are never taken for addresses.
        test("forged handles", () -> {
            Model m = new Model();
            for (int h : new int[] {1, 2, 12345, -1, Integer.MAX_VALUE, Integer.MIN_VALUE}) {
                m.mptr = h;
                m.dptr = h;
                eq(m.countsym(), -1, "countsym with handle " + h);
                m.emsg = null;
                check(!m.getdata(8, new double[1]), "getdata with handle " + h);
                eq(m.emsg, "model not compiled", "message with handle " + h);
                m.emsg = null;
                eq(m.calcfft(8), null, "calcfft with handle " + h);
            }
            m.free();
            eq(m.mptr, 0, "mptr after free");
        });

        test("proxy", () -> {
            Model m = new Model();
            ModelClient client = (name, twoD) -> null;
            int a = m.createProxyModelClient(client);
            int b = m.createProxyModelClient(null);
            check(a > 0 && b > 0 && a != b, "proxy handles " + a + ", " + b);
        });

        test("threads", () -> {
            int n = 8;
            Set<Integer> seen = java.util.Collections.synchronizedSet(new HashSet<>());
            AtomicInteger bad = new AtomicInteger();
            List<Thread> threads = new ArrayList<>();
            for (int k = 0; k < n; ++k) {
                threads.add(new Thread(() -> {
                    Model m = new Model();
                    for (int i = 0; i < 200; ++i) {
                        int h = m.createProxyModelClient((name, twoD) -> null);
                        if (h <= 0 || !seen.add(h)) bad.incrementAndGet();
                        if (m.countsym() != -1 || !m.isusersym(9)) bad.incrementAndGet();
                        m.free();
                    }
                }));
            }
            for (Thread t : threads) t.start();
            for (Thread t : threads) t.join();
            eq(bad.get(), 0, "bad handles or answers");
            eq(seen.size(), n * 200, "distinct proxy handles");
        });

        test("compile and symbols", () -> {
            Model m = new Model();
            String text = "c = 3 INIT x = 5 FLOW x = -x*c v[1..3] = i*2 DISPLAY x";
            check(m.compile(text), "compile: " + m.emsg);
            check(m.mptr > 0, "mptr holds a handle");
            eq(m.dptr, 0, "no results yet");
            int n = m.countsym();
            check(n >= 12, "countsym " + n);
            eq(m.findsym("TIME"), 8, "findsym TIME");
            eq(m.findsym("time"), 8, "findsym is case-insensitive");
            int c = m.findsym("C"), x = m.findsym("x"), v = m.findsym("v");
            check(c >= 9 && x >= 9 && v >= 9, "user symbols found");
            eq(m.findsym("nothing"), -1, "findsym unknown");
            eq(m.findsym(null), -1, "findsym null");
            eq(m.getname(x), "x", "getname");
            eq(m.getname(8), "TIME", "getname TIME");
            eq(m.getname(n), null, "getname past the table");
            eq(m.getname(-1), null, "getname -1");
            eq(m.getndim(x), 0, "getndim scalar");
            eq(m.getndim(v), 1, "getndim array");
            eq(m.getndim(n), 0, "getndim invalid");
            eq(m.getdimbase(v, 1), 0, "getdimbase past ndim");
            eq(m.getdimbase(v, -1), 0, "getdimbase -1");
            eq(m.getdimsize(v, 1), 0, "getdimsize past ndim");
            check(m.isresv(x), "isresv x");
            check(!m.isresv(c), "isresv c");
            check(m.isvar(x), "isvar x");
            check(!m.isvar(c), "isvar of a parameter converter");
            check(m.isparam(c), "isparam c");
            check(m.isdisplay(x), "isdisplay x");
            check(!m.isdisplay(v), "isdisplay of an array");
            check(!m.isresv(n) && !m.isvar(-1) && !m.isparam(n) && !m.isdisplay(n),
                    "invalid indices");
            eq(m.getparam(c), 3.0, "getparam");
            m.setparam(c, 4.5);
            eq(m.getparam(c), 4.5, "setparam");
            eq(m.getparam(v), 0.0, "getparam of a non-parameter");
            m.setparam(v, 9);
            eq(m.getparam(v), 0.0, "setparam of a non-parameter");
            eq(m.getimethod(), 2, "default method rk4");
            check(!m.isparam(6), "TOLERANCE is no parameter with rk4");
            check(!m.isparam(4), "DTMAX is no parameter with rk4");
            m.setimethod(3);
            eq(m.getimethod(), 3, "setimethod");
            check(m.isparam(6), "TOLERANCE is a parameter with auto");
            m.setimethod(5);
            eq(m.getimethod(), 5, "setimethod is not checked");
            m.emsg = null;
            double[] out = {1, 2};
            check(!m.getdata(x, out), "getdata before run");
            eq(m.emsg, "model not run", "getdata before run message");
            int old = m.mptr;
            check(m.compile("a = 1"), "recompile");
            check(m.mptr != old, "a new handle");
            eq(m.countsym(), 10, "symbols of the new model");
            m.free();
            eq(m.mptr, 0, "mptr after free");
            eq(m.countsym(), -1, "countsym after free");
        });

        test("compile errors", () -> {
            Model m = new Model();
            check(m.compile("a = 1"), "first compile");
            int handle = m.mptr;
            m.emsg = null;
            // The three characters at offset 12 are the offending token.
            check(!m.compile("a = 1 b = 2 $$$"), "compile with a bad character");
            check(m.emsg != null && m.emsg.startsWith("Token at offset 12 length 1: "),
                    "message " + m.emsg);
            eq(m.mptr, handle, "the previous model stays");
            eq(m.countsym(), 10, "the previous model answers");
            m.emsg = null;
            check(!m.compile("x = 1 \u2265 0"), "a non-ASCII operator");
            check(m.emsg != null && m.emsg.endsWith("invalid character"), "message " + m.emsg);
            check(!m.compile("x = y"), "an undefined symbol");
            check(m.emsg != null && m.emsg.startsWith("Token at offset 4 length 1: "),
                    "message " + m.emsg);
            check(!m.compile(null) || true, "null text");
            m.free();
        });

        test("run and results", () -> {
            Model m = new Model();
            check(m.compile("STOPTIME = 10 DT = 1 METHOD euler INIT x = 1 FLOW x = -0.5*x "
                          + "a = 2 b[1..3] = i*10 c = x + 1"),
                    "compile: " + m.emsg);
            int x = m.findsym("x"), a = m.findsym("a"), b = m.findsym("b"), c = m.findsym("c");
            eq(m.getimethod(), 0, "METHOD euler");
            m.emsg = "stale";
            int rows = m.run(new int[] {8, x, b, c}, false, true);
            eq(rows, 11, "rows from 0 to 10 by 1");
            eq(m.emsg, null, "emsg cleared by a clean run");
            check(m.dptr > 0, "dptr holds a handle");
            eq(m.getdimbase(b, 0), 1, "getdimbase after the run");
            eq(m.getdimsize(b, 0), 3, "getdimsize after the run");
            double[] t = new double[rows], xs = new double[rows], cs = new double[rows];
            check(m.getdata(8, t) && m.getdata(x, xs) && m.getdata(c, cs), "getdata: " + m.emsg);
            for (int r = 0; r < rows; ++r) {
                // Euler with DT 1 halves x every step: exact powers of two.
                eq(t[r], (double) r, "TIME row " + r);
                eq(xs[r], Math.pow(0.5, r), "x row " + r);
                eq(cs[r], xs[r] + 1, "c row " + r);
            }
            double[] e = new double[rows];
            for (int k = 0; k < 3; ++k) {
                check(m.getdata(b, new int[] {k}, e), "getdata b[" + k + "]");
                eq(e[rows - 1], 10.0 * (k + 1), "b element " + k);
            }
            double[] first = new double[rows];
            check(m.getdata(b, first), "getdata of an array symbol");
            eq(first[0], 10.0, "an array symbol's first element");
            double[] longer = new double[rows + 3];
            Arrays.fill(longer, -7);
            check(m.getdata(x, longer), "getdata into a longer array");
            eq(longer[rows - 1], xs[rows - 1], "last stored row");
            eq(longer[rows], -7.0, "beyond the rows stays");
            double[] shorter = new double[2];
            check(m.getdata(x, shorter), "getdata into a shorter array");
            eq(shorter[1], 0.5, "shorter array");

            String[][] errors = {
                    {"a", "symbol not stored in run"},
                    {"b[3]", "index out of range"},
                    {"b[-1]", "index out of range"},
                    {"b[0,0]", "invalid # of dimensions"},
                    {"x[0]", "invalid # of dimensions"},
                    {"sym 999", "symbol not stored in run"},
                    {"sym -1", "symbol not stored in run"},
            };
            for (String[] row : errors) {
                m.emsg = null;
                boolean ok;
                double[] o = new double[rows];
                switch (row[0]) {
                    case "a":
                        ok = m.getdata(a, o);
                        break;
                    case "b[3]":
                        ok = m.getdata(b, new int[] {3}, o);
                        break;
                    case "b[-1]":
                        ok = m.getdata(b, new int[] {-1}, o);
                        break;
                    case "b[0,0]":
                        ok = m.getdata(b, new int[] {0, 0}, o);
                        break;
                    case "x[0]":
                        ok = m.getdata(x, new int[] {0}, o);
                        break;
                    case "sym 999":
                        ok = m.getdata(999, new int[] {0}, o);
                        break;
                    default:
                        ok = m.getdata(-1, o);
                        break;
                }
                check(!ok, "getdata " + row[0] + " fails");
                eq(m.emsg, row[1], "getdata " + row[0]);
            }

            // Every method runs; the compiled switch gives the same rows.
            for (int method = 0; method <= 4; ++method) {
                m.setimethod(method);
                m.emsg = null;
                int n1 = m.run(new int[] {x}, false, true);
                double[] v1 = new double[n1];
                m.getdata(x, v1);
                int n2 = m.run(new int[] {x}, true, true);
                double[] v2 = new double[n2];
                m.getdata(x, v2);
                check(n1 > 1 && n1 == n2 && Arrays.equals(v1, v2),
                        "method " + method + ": " + m.emsg);
                check(Math.abs(v1[n1 - 1] - Math.exp(-5)) < 0.01,
                        "method " + method + " x(10) " + v1[n1 - 1]);
            }
            m.setimethod(5);
            eq(m.run(new int[] {x}, false, true), 0, "run with method 5");
            eq(m.emsg, "invalid integration method name", "method 5 message");
            m.setimethod(0);

            int handle = m.dptr;
            eq(m.run(new int[0], false, true), rows, "run storing nothing keeps the row count");
            eq(m.dptr, handle, "the results are reused");
            m.emsg = null;
            check(!m.getdata(x, new double[1]), "nothing stored");
            eq(m.emsg, "symbol not stored in run", "nothing stored message");
            eq(m.run(new int[] {x, a}, false, true), 0, "run storing a parameter");
            eq(m.emsg, "symbol is not a variable", "parameter message");
            eq(m.run(null, false, true), 0, "run with a null array");

            check(m.compile("INIT y = 1 FLOW y = 1"), "recompile");
            eq(m.dptr, 0, "compile discards the results");
            m.emsg = null;
            check(!m.getdata(8, new double[1]), "getdata after recompile");
            eq(m.emsg, "model not run", "after recompile");
            m.run(new int[] {8}, false, true);
            m.free();
            eq(m.mptr, 0, "mptr after free");
            eq(m.dptr, 0, "dptr after free");
        });

        test("operands waiting for a call", () -> {
            // p + (x - (TIME + (w - ... sin(x)))): n reads of the data area wait for the call at
            // the far right, in the model's stage functions.
            for (int n : new int[] {16, 40, 120}) {
                String[] leaves = {"p", "x", "TIME", "w"};
                String e = "sin(x)";
                for (int k = n; k >= 1; --k)
                    e = leaves[k % 4] + (k % 2 == 1 ? " - (" : " + (") + e + ")";
                Model m = new Model();
                check(m.compile("STOPTIME = 2 DT = 0.25 METHOD rk4 p = 2 x = TIME + 0.5 INIT w = 1 "
                              + "FLOW w = (" + e + ") * 0.001 - w"),
                        n + " operands compile: " + m.emsg);
                int w = m.findsym("w");
                int rows = m.run(new int[] {w}, false, true);
                double[] interpreted = new double[rows];
                check(m.getdata(w, interpreted), n + " operands interpreted: " + m.emsg);
                check(m.run(new int[] {w}, true, true) == rows,
                        n + " operands compiled: " + m.emsg);
                double[] compiled = new double[rows];
                check(m.getdata(w, compiled), n + " operands compiled rows: " + m.emsg);
                check(rows == 9 && Arrays.equals(interpreted, compiled),
                        n + " operands: compiled as interpreted");
                m.free();
            }
        });

        test("floating-point errors", () -> {
            Model m = new Model();
            check(m.compile("STOPTIME = 4 DT = 1 METHOD euler y = 1/(TIME - 2)"),
                    "compile: " + m.emsg);
            int y = m.findsym("y");
            int stop = m.run(new int[] {8, y}, false, true);
            eq(m.emsg, "floating-point error", "stopping run");
            check(stop >= 1 && stop < 5, "rows up to the failure: " + stop);
            double[] t = new double[stop];
            check(m.getdata(8, t), "rows stored before the failure stay readable");
            m.emsg = null;
            int all = m.run(new int[] {8, y}, false, false);
            eq(all, 5, "a run that does not stop");
            eq(m.emsg, "floating-point error", "non-stopping run");
            m.free();
        });

        test("fft", () -> {
            Model m = new Model();
            check(m.compile(
                          "STOPTIME = 10 DT = 1 METHOD euler INIT x = 1 FLOW x = -0.5*x k = 3 + 0*TIME"),
                    "compile: " + m.emsg);
            int x = m.findsym("x"), k = m.findsym("k");
            m.emsg = null;
            eq(m.calcfft(8), null, "calcfft before run");
            eq(m.emsg, "model not run", "before run");
            int rows = m.run(new int[] {x}, false, true);
            eq(m.calcfft(x), null, "calcfft without TIME");
            eq(m.emsg, "TIME not stored in run", "without TIME");
            rows = m.run(new int[] {8, x, k}, false, true);
            eq(rows, 11, "rows");
            eq(m.calcfft(m.findsym("STOPTIME")), null, "calcfft of an unstored symbol");
            eq(m.emsg, "symbol not stored in run", "unstored");
            m.emsg = "kept";
            double[] f = m.calcfft(8);
            eq(m.emsg, "kept", "emsg untouched by success");
            int n = 16;
            eq(f == null ? -1 : f.length, n / 2 + 1, "frequencies");
            double df = (n - 1) / (n * 10.0), acc = 0;
            for (int i = 0; f != null && i < f.length; ++i, acc += df)
                eq(f[i], acc, "frequency " + i);

            double[] t = new double[rows], xs = new double[rows];
            m.getdata(8, t);
            m.getdata(x, xs);
            double[] want = spectrum(t, xs, n);
            double[] got = m.calcfft(x);
            eq(got == null ? -1 : got.length, n / 2 + 1, "amplitudes");
            for (int i = 0; got != null && i < got.length; ++i)
                check(Math.abs(got[i] - want[i]) < 1e-12,
                        "amplitude " + i + ": " + got[i] + " vs " + want[i]);
            double[] constant = m.calcfft(k);
            check(constant != null && constant[0] == 6.0, "constant column: twice its value at 0");
            for (int i = 1; constant != null && i < constant.length; ++i)
                check(Math.abs(constant[i]) < 1e-14, "constant column at " + i);

            check(m.compile("STOPTIME = 0 DT = 1 INIT x = 1 FLOW x = 1"), "compile one row");
            m.run(new int[] {8, m.findsym("x")}, false, true);
            m.emsg = null;
            eq(m.calcfft(8), null, "one row");
            eq(m.emsg, "cannot perform FFT on run with only one step", "one row message");
            m.free();
        });

        test("calcflow", () -> {
            Model m = new Model();
            check(m.compile("INIT X = 1 FLOW X = -X INIT Y = 0 FLOW Y = X - Y k = X*2 v[1..2] = 1"),
                    "compile: " + m.emsg);
            int x = m.findsym("X"), y = m.findsym("Y"), k = m.findsym("k");
            double[] xv = {1, 2}, yv = {0, 1};
            Object[][] rows = {
                    {-1, y, xv, yv, "x symbol not found"},
                    {x, 999, xv, yv, "y symbol not found"},
                    {x, y, xv, new double[3], "xval and yval array lengths not equal"},
                    {x, y, null, yv, "xval and yval array lengths not equal"},
                    {k, y, xv, yv, "'k' is not a scalar reservoir"},
                    {x, m.findsym("v"), xv, yv, "'v' is not a scalar reservoir"},
            };
            for (Object[] r : rows) {
                m.emsg = null;
                check(!m.calcflow((Integer) r[0], (Integer) r[1], (double[]) r[2], (double[]) r[3]),
                        "calcflow fails: " + r[4]);
                eq(m.emsg, r[4], "calcflow message");
            }
            check(xv[0] == 1 && xv[1] == 2 && yv[0] == 0 && yv[1] == 1,
                    "arrays untouched on failure");

            // dX/dt = -X, dY/dt = X - Y at (1, 0) and (2, 1).
            m.emsg = "kept";
            check(m.calcflow(x, y, xv, yv), "calcflow: " + m.emsg);
            eq(m.emsg, null, "emsg after clean flows");
            check(Arrays.equals(xv, new double[] {-1, -2}), "x flows " + Arrays.toString(xv));
            check(Arrays.equals(yv, new double[] {1, 1}), "y flows " + Arrays.toString(yv));
            double[] none = {};
            check(m.calcflow(x, y, none, new double[0]), "calcflow on no points");

            // Converters follow each point; trouble gives true with "floating-point error".
            check(m.compile("INIT p = 1 FLOW p = r INIT q = 1 FLOW q = -p r = 1/p"),
                    "compile: " + m.emsg);
            int p = m.findsym("p"), q = m.findsym("q");
            double[] pv = {2, 0, 4}, qv = {5, 6, 7};
            check(m.calcflow(p, q, pv, qv), "calcflow with a division by zero");
            eq(m.emsg, "floating-point error", "division by zero");
            check(pv[0] == 0.5 && Double.isInfinite(pv[1]) && pv[2] == 0.25,
                    "p flows " + Arrays.toString(pv));
            check(Arrays.equals(qv, new double[] {-2, -0.0, -4}), "q flows " + Arrays.toString(qv));
            m.free();
        });

        test("models on several threads", () -> {
            int n = 6;
            AtomicInteger bad = new AtomicInteger();
            List<String> why = java.util.Collections.synchronizedList(new ArrayList<>());
            Model shared = new Model();
            shared.compile("INIT s = 1 FLOW s = -s STOPTIME = 5 DT = 0.5");
            List<Thread> threads = new ArrayList<>();
            for (int k = 0; k < n; ++k) {
                final int id = k;
                threads.add(new Thread(() -> {
                    Model m = new Model();
                    for (int i = 0; i < 30; ++i) {
                        double rate = 0.1 * (id + 1);
                        if (!m.compile("STOPTIME = 10 DT = 1 METHOD euler INIT x = 1 FLOW x = -"
                                    + rate + "*x")) {
                            bad.incrementAndGet();
                            why.add(m.emsg);
                            continue;
                        }
                        int rows = m.run(new int[] {m.findsym("x")}, false, true);
                        double[] v = new double[rows];
                        m.getdata(m.findsym("x"), v);
                        double want = 1;
                        for (int r = 0; r < rows; ++r, want = want + 1 * (-rate * want))
                            if (v[r] != want) {
                                bad.incrementAndGet();
                                why.add("thread " + id + " row " + r + ": " + v[r] + " vs " + want);
                                break;
                            }
                        // One object used by every thread: calls take turns.
                        int s = shared.findsym("s");
                        int srows = shared.run(new int[] {8, s}, false, true);
                        if (srows != 11) why.add("shared rows " + srows + " " + shared.emsg);
                    }
                    m.free();
                }));
            }
            for (Thread th : threads) th.start();
            for (Thread th : threads) th.join();
            eq(bad.get(), 0, "wrong results " + why);
            check(why.isEmpty(), "" + why);
            shared.free();
        });

        test("parse", () -> {
            String text = "a + b*sin(t)";
            Token[] tokens = Parser.parse(text);
            eq(tokens.length, 3, "identifiers of " + text);
            int[][] want = {{0, 1}, {4, 1}, {10, 1}};
            for (int i = 0; i < Math.min(3, tokens.length); ++i) {
                eq(tokens[i].offset, want[i][0], "offset " + i);
                eq(tokens[i].length, want[i][1], "length " + i);
                check(tokens[i].text == text, "token " + i + " carries the caller's string");
            }
            Token[] more = Parser.parse("alpha[1, 2] * Beta' + TIME + 3");
            eq(more.length, 2, "identifiers without system names");
            if (more.length == 2) {
                eq(more[0].image(), "alpha", "first name");
                eq(more[1].image(), "Beta'", "second name");
            }
            eq(Parser.parse("1 + 2").length, 0, "no identifiers");
            // Names in a long expression: one local reference at a time.
            StringBuilder b = new StringBuilder("x0");
            for (int i = 1; i < 500; ++i) b.append(" + x").append(i);
            eq(Parser.parse(b.toString()).length, 500, "500 identifiers");

            ParseException e = (ParseException) expectThrow(ParseException.class,
                    "extra token at end of expression", () -> Parser.parse("a b"));
            if (e != null) {
                eq(e.token.offset, 2, "extra token offset");
                eq(e.token.length, 1, "extra token length");
                eq(e.token.text, "a b", "extra token text");
            }
            expectThrow(ParseException.class, null, () -> Parser.parse(""));
            expectThrow(ParseException.class, null, () -> Parser.parse("(1 + "));
            expectThrow(ParseException.class, null, () -> Parser.parse(null));
        });

        test("evaluate", () -> {
            eq(Parser.evaluate("2^3 + sqrt(16)"), 12.0, "2^3 + sqrt(16)");
            eq(Parser.evaluate("inf"), Double.POSITIVE_INFINITY, "inf");
            eq(Parser.evaluate("max(1, 7, 3) - min(4, 2)"), 5.0, "max and min");
            eq(Parser.evaluate("if 1 > 2 then 5 else 6"), 6.0, "if");
            eq(Parser.evaluate("1 {a comment} + 2"), 3.0, "comment");
            eq(Parser.evaluate("1 +\n 2"), 3.0, "line end");
            // The library's own erf, not the C library's.
            eq(Parser.evaluate("erf(0)"), -3.0000000483809686e-08, "erf(0)");
            eq(Parser.evaluate("arcsinh(-2)"), -Parser.evaluate("arcsinh(2)"), "arcsinh odd");
            ParseException e = (ParseException) expectThrow(
                    ParseException.class, "x: symbol not resolved", () -> Parser.evaluate("x + 1"));
            if (e != null) {
                eq(e.token.offset, 0, "unresolved offset");
                eq(e.token.length, 1, "unresolved length");
            }
            e = (ParseException) expectThrow(ParseException.class, "speed: symbol not resolved",
                    () -> Parser.evaluate("2 * speed"));
            if (e != null) eq(e.token.offset, 4, "unresolved offset");
            // Names are reported when evaluation reaches them, over the whole node: the right
            // operand is evaluated first, an indexed name's error covers its brackets, and an
            // IF's other branch or the right side of a deciding AND or OR is never reached.
            e = (ParseException) expectThrow(
                    ParseException.class, "b: symbol not resolved", () -> Parser.evaluate("a + b"));
            if (e != null) eq(e.token.offset, 4, "right operand first");
            e = (ParseException) expectThrow(ParseException.class, "x: symbol not resolved",
                    () -> Parser.evaluate("1 + x[1 + 2] * 2"));
            if (e != null) {
                eq(e.token.offset, 4, "indexed name offset");
                eq(e.token.length, 8, "indexed name length");
            }
            expectThrow(ParseException.class, "time: symbol not resolved",
                    () -> Parser.evaluate("time"));
            eq(Parser.evaluate("IF 1 THEN 5 ELSE q"), 5.0, "IF 1 THEN 5 ELSE q");
            eq(Parser.evaluate("IF 0 THEN q ELSE 6"), 6.0, "IF 0 THEN q ELSE 6");
            eq(Parser.evaluate("1 OR q"), 1.0, "1 OR q");
            eq(Parser.evaluate("0 AND q[2]"), 0.0, "0 AND q[2]");
            // A graph table needs no model.
            eq(Parser.evaluate("GRAPH(2.5) (0,0) (2,10) (4,30)"), 15.0, "graph table");
            // Nodes that need a model, run storage or a dataset are refused, even where evaluation
            // would not reach them.
            String[][] refused = {{"#pop(1)", "0"}, {"#grid(1, 2)", "0"}, {"delay(1, 2)", "0"},
                    {"random(0, 1)", "0"}, {"stepsize", "0"}, {"netflow(x)", "0"},
                    {"IF 1 THEN 2 ELSE pulse(1, 2, 3)", "17"}};
            for (String[] r : refused) {
                e = (ParseException) expectThrow(ParseException.class,
                        "builtin cannot be used in this context", () -> Parser.evaluate(r[0]));
                if (e != null) eq(e.token.offset, Integer.parseInt(r[1]), "offset for " + r[0]);
            }
            expectThrow(ParseException.class, null, () -> Parser.evaluate("1 +"));
            // The library's tokenizer is ASCII-only.
            expectThrow(
                    ParseException.class, "invalid character", () -> Parser.evaluate("1 \u2265 0"));
        });

        test("reserved", () -> {
            String[] yes = {"time", "TIME", "Sin", "if", "THEN", "dt", "Tolerance", "roottol",
                    "erf", "arraysum", "inf", "flow"};
            for (String n : yes) check(Parser.reserved(n), "reserved(" + n + ")");
            String[] no = {"velocity", "", "times", "sine", "x"};
            for (String n : no) check(!Parser.reserved(n), "not reserved(" + n + ")");
            check(!Parser.reserved(null), "reserved(null)");
        });

        test("datasets through the editor's client", () -> {
            Model m = new Model();
            // x from 0 to 10, y from 0 to 100: the look-up is 10 x.
            TestClients.Fixed fixed = new TestClients.Fixed(new double[][] {{0, 10}, {0, 100}});
            m.pmc = m.createProxyModelClient(fixed);
            check(m.compile("STOPTIME = 2 DT = 1 METHOD euler y = #pop(TIME * 4)"),
                    "compile: " + m.emsg);
            int y = m.findsym("y");
            for (boolean fast : new boolean[] {false, true}) {
                int before = fixed.count();
                int rows = m.run(new int[] {y}, fast, true);
                eq(rows, 3, "rows, fast " + fast);
                double[] v = new double[rows];
                check(m.getdata(y, v), "getdata: " + m.emsg);
                check(Arrays.equals(v, new double[] {0, 40, 80}),
                        "looked-up values " + Arrays.toString(v));
                eq(fixed.count(), before + 1, "one fetch per run");
                eq(fixed.last(), "#pop/1", "the name asked for, with its #");
            }
            TestClients.Fixed none = new TestClients.Fixed(null);
            m.pmc = m.createProxyModelClient(none);
            check(m.compile("STOPTIME = 2 DT = 1 z = #grid(1, TIME)"), "compile: " + m.emsg);
            for (boolean fast : new boolean[] {false, true}) {
                m.emsg = null;
                eq(m.run(new int[] {m.findsym("z")}, fast, true), 0, "a run without its dataset");
                eq(m.emsg, "dataset \"#grid\" not found", "not found, fast " + fast);
            }
            eq(none.last(), "#grid/2", "a two-dimensional dataset asked for");
            m.free();
        });

        test("stored indices out of range", () -> {
            Model m = new Model();
            check(m.compile("INIT x = 1 FLOW x = -x STOPTIME = 1 DT = 0.5"), "compile: " + m.emsg);
            int n = m.countsym();
            for (int bad : new int[] {-1, n, Integer.MIN_VALUE}) {
                m.emsg = null;
                eq(m.run(new int[] {m.findsym("x"), bad}, false, true), 0, "run storing " + bad);
                eq(m.emsg, "symbol index out of range", "message for " + bad);
            }
            m.free();
        });

        // Each case in a process of its own, so that a crash fails the case and not the suite; the
        // child's lines are passed on, so that the runtime's JNI warnings in them fail the test.
        test("long inputs in a child process", () -> {
            String launcher = System.getProperty("java.home") + "/bin/java";
            for (String c :
                    new String[] {"operator chains at the limit", "operator chains past the limit",
                            "equation chains", "deep inputs on small stacks"}) {
                ProcessBuilder pb = new ProcessBuilder(launcher, "-Xcheck:jni",
                        "-Djava.library.path=" + System.getProperty("java.library.path"), "-cp",
                        System.getProperty("java.class.path"), "LongInputs", c);
                pb.redirectErrorStream(true);
                Process p = pb.start();
                String out = new String(p.getInputStream().readAllBytes());
                boolean ended = p.waitFor(300, java.util.concurrent.TimeUnit.SECONDS);
                for (String line : out.split("\n")) System.out.println("  [" + c + "] " + line);
                check(ended && p.exitValue() == 0 && out.contains("done"),
                        c + ": the child ended with status " + (ended ? p.exitValue() : -1));
            }
        });

        System.out.println(checks + " checks, " + failures + " failed");
        if (failures > 0) System.exit(1);
    }
}
