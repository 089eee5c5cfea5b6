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
        check(want == null ? got == null : want.equals(got), what + ": got " + got + ", want " + want);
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
            check(t.getClass() == cls, "exception class: got " + t.getClass().getName() + ", want " + cls.getName());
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
            Object[] args = Arrays.stream(m.getParameterTypes()).map(KalvexTest::defaultFor).toArray();
            try {
                m.invoke(Modifier.isStatic(m.getModifiers()) ? null : target, args);
            } catch (InvocationTargetException e) {
                check(!(e.getCause() instanceof UnsatisfiedLinkError), "native " + m + " is not bound: " + e.getCause());
            }
        }
        eq(found, expected, "native methods of " + cls.getName());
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
            ParseException e = (ParseException) expectThrow(ParseException.class,
                    "x: symbol not resolved", () -> Parser.evaluate("x + 1"));
            if (e != null) {
                eq(e.token.offset, 0, "unresolved offset");
                eq(e.token.length, 1, "unresolved length");
            }
            e = (ParseException) expectThrow(ParseException.class, "speed: symbol not resolved",
                    () -> Parser.evaluate("2 * speed"));
            if (e != null) eq(e.token.offset, 4, "unresolved offset");
            // Nodes that need a model, run storage or a dataset are refused, never evaluated.
            for (String t : new String[] {"#pop(1)", "#grid(1, 2)", "delay(1, 2)", "random(0, 1)",
                                          "graph(1) (0,0) (1,1)"}) {
                e = (ParseException) expectThrow(ParseException.class,
                        "builtin cannot be used in this context", () -> Parser.evaluate(t));
                if (e != null) eq(e.token.offset, 0, "offset for " + t);
            }
            expectThrow(ParseException.class, "time: symbol cannot be used in this context",
                    () -> Parser.evaluate("time"));
            expectThrow(ParseException.class, null, () -> Parser.evaluate("1 +"));
            // The library's tokenizer is ASCII-only.
            expectThrow(ParseException.class, "invalid character", () -> Parser.evaluate("1 \u2265 0"));
        });

        test("reserved", () -> {
            String[] yes = {"time", "TIME", "Sin", "if", "THEN", "dt", "Tolerance", "roottol", "erf",
                            "arraysum", "inf", "flow"};
            for (String n : yes) check(Parser.reserved(n), "reserved(" + n + ")");
            String[] no = {"velocity", "", "times", "sine", "x"};
            for (String n : no) check(!Parser.reserved(n), "not reserved(" + n + ")");
            check(!Parser.reserved(null), "reserved(null)");
        });

        System.out.println(checks + " checks, " + failures + " failed");
        if (failures > 0) System.exit(1);
    }
}
